// The look of the framework's windows and what they take from the compiled resources: fonts,
// base units, templates, strings and icons.
#pragma once

#include <QFont>
#include <QIcon>
#include <string>

#include "framework/rc/model.h"
#include "framework/windows/winuser.h"

namespace fw {

void InitQt();  // style, palette, the dialog font; once, on the UI thread
QFont DialogFont(const std::string& face, int points);
void BaseUnits(const QFont& font, int* cx, int* cy);
const rc::Dialog* FindDialogTemplate(int id);
const std::string* FindStringResource(unsigned id);
HICON IconFor(int id);
QIcon QIconOf(HICON h);

}  // namespace fw
