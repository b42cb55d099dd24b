// helpview: the help engine's viewer. Started as "helpview FILE CONTEXT", it shows the topics of
// FILE (the format of HelpFile.h) in a list and opens the one with context number CONTEXT. With
// PROBIX_HELPVIEW_REPORT set, it writes what it shows (the topic's heading, or why there is none)
// to that file once the window is up, so that tests can see what a user would see.
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "tools/common/StandardOptions.h"
#include "tools/helpview/HelpFile.h"

namespace {

class HelpWindow : public QMainWindow {
 public:
  HelpWindow(const helpview::HelpFile& help, const std::string& problem) : help_(help) {
    auto* splitter = new QSplitter(this);
    list_ = new QListWidget(splitter);
    text_ = new QTextBrowser(splitter);
    list_->setObjectName("topics");
    text_->setObjectName("topic");
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);
    setWindowTitle(help.title.empty() ? QStringLiteral("Help")
                                      : QString::fromLatin1(help.title.c_str()));
    for (const helpview::Topic& t : help.topics)
      list_->addItem(QString::fromLatin1(t.heading.c_str()));
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0 && row < static_cast<int>(help_.topics.size()))
        text_->setHtml(QString::fromLatin1(helpview::TopicHtml(help_.topics[row]).c_str()));
    });
    if (!problem.empty()) {
      text_->setPlainText(QString::fromLatin1(problem.c_str()));
      list_->setVisible(!help.topics.empty());
    }
    resize(640, 480);
  }

  // What the window shows: the heading of the current topic, or the text of the problem.
  QString Shown() const {
    const int row = list_->currentRow();
    if (row >= 0 && row < static_cast<int>(help_.topics.size()))
      return QString::fromLatin1(help_.topics[row].heading.c_str());
    return text_->toPlainText();
  }

  // Shows the topic with this context number; the first topic and a note when there is none.
  void Open(std::uint32_t context, bool asked) {
    for (std::size_t i = 0; i < help_.topics.size(); ++i) {
      if (help_.topics[i].context == context) {
        list_->setCurrentRow(static_cast<int>(i));
        return;
      }
    }
    if (help_.topics.empty()) return;
    list_->setCurrentRow(0);
    if (asked)
      statusBar()->showMessage(QStringLiteral("Topic %1 is not in this help file.").arg(context));
  }

 private:
  helpview::HelpFile help_;
  QListWidget* list_;
  QTextBrowser* text_;
};

}  // namespace

int main(int argc, char** argv) {
  static const tools::ProgramText kText = {
      "helpview", "[FILE [CONTEXT]]",
      "Shows the topics of a help file in a window, opened at the topic whose context number is\n"
      "CONTEXT (the contents when none is given). The help engine starts it for the program's\n"
      "help file.\n"
      "\n",
      true};
  int first = 0;
  if (int status = tools::ReadStandardOptions(argc, argv, kText, &first); status >= 0)
    return status;
  const std::string file = first < argc ? argv[first] : "";
  const char* const context_text = first + 1 < argc ? argv[first + 1] : nullptr;
  QApplication app(argc, argv);
  std::uint32_t context = 0;
  bool asked = false;
  if (context_text != nullptr) {
    char* end = nullptr;
    unsigned long n = std::strtoul(context_text, &end, 10);
    asked = end != context_text && *end == '\0' && n <= 0xFFFFFFFFul;
    if (asked) context = static_cast<std::uint32_t>(n);
  }
  helpview::HelpFile help;
  std::string problem;
  if (file.empty())
    problem = "No help file was named.";
  else if (!helpview::LoadHelp(file, help, problem))
    help = helpview::HelpFile();
  HelpWindow window(help, problem);
  if (problem.empty()) window.Open(context, asked);
  window.show();
  const QByteArray report = qgetenv("PROBIX_HELPVIEW_REPORT");
  if (!report.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, report] {
      QFile out(QString::fromLocal8Bit(report));
      if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(window.Shown().toLatin1());
    });
  }
  return app.exec();
}
