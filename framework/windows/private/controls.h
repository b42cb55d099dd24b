// The controls of dialog templates: their creation, texts, checks and default processing, and
// the platform sheet's tab control.
#pragma once

#include <QRect>
#include <QString>

#include "framework/rc/model.h"
#include "framework/windows/private/window.h"

class QTabBar;

namespace fw {

// Creates a control window for the object wnd.
HWND CreateControl(HWND parent, const rc::Control& c, const QRect& px, CWnd* wnd);
void SetControlText(HWND h, const QString& text);
QString ControlText(HWND h);
// Default processing of the messages sent to a control.
LRESULT ControlDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
bool IsAutoRadio(HWND h);
bool IsPushButton(HWND h);
bool IsCheckable(HWND h);
void SetCheck(HWND h, int state);
int GetCheck(HWND h);
void ClickButton(HWND h);  // as the user's click
// Checks an auto radio button and clears the other auto radio buttons of its group.
void CheckInGroup(HWND h);
QTabBar* TabBarOf(HWND tab);
int TabHeaderHeight(HWND tab);

}  // namespace fw
