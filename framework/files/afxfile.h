// The framework's files and time, without windows: CException, CFileException, CFile,
// CStdioFile and CTime. The window framework's umbrella includes this header.
#pragma once

#include "framework/files/Exception.h"
#include "framework/files/File.h"
#include "framework/files/StdioFile.h"
#include "framework/files/Time.h"
#include "platform/win32.h"
