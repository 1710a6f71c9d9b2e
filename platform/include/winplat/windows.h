// Everything of the stand-in OS at once, for the system's sources.
#pragma once

#include <winplat/types.h>
#include <winplat/kernel.h>
#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/loader.h>
#include <winplat/nls.h>
#include <winplat/spooler.h>
