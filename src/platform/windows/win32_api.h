// Windows' headers for the Windows layer. The seam's headers come first: Windows'
// macros (HWND_TOPMOST, GetObject, DeleteFile...) would otherwise rewrite their names.
#pragma once

#include "platform/platform.h"

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>

#undef GetObject
#undef DeleteFile
#undef ReplaceFile
