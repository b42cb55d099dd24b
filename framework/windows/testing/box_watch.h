// How the test support's recorders meet the backend: the backend's watch for message boxes hands
// each box it sees to RecordMessageBox (recorders.cpp), which keeps it and gives the answer.
#pragma once

#include "framework/windows/testing/testing.h"

namespace test_support {

// The innermost recorder keeps the call; *pAnswer is its handler's answer or the box's first
// button. False (nothing kept) when no recorder exists.
bool RecordMessageBox(const MessageBoxCall& call, int* pAnswer);

// Turned on by each recorder as it is made and off as it goes (calls nest): from then on the
// backend hands the boxes of the recorder's thread, or of every thread, to RecordMessageBox.
void WatchMessageBoxes(bool on);

}  // namespace test_support
