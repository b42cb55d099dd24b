// The program's entry: hands over to the framework, which runs the application object.
#include "framework/windows/app.h"

int main(int argc, char** argv) {
  return AfxWinMain(argc, argv);
}
