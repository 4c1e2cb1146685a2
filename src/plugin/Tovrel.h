#pragma once

#define TOVREL_EXPORT extern "C" __attribute__((visibility("default")))

// Every export but Delete takes one text and answers a new text that the caller gives back to
// Delete.
TOVREL_EXPORT void Delete(const char* text);
TOVREL_EXPORT const char* GetConsolePosition(const char* argument);
TOVREL_EXPORT const char* GetDesktopSize(const char* argument);
TOVREL_EXPORT const char* GetDllVersion(const char* argument);
TOVREL_EXPORT const char* GetExecFullpath(const char* argument);
TOVREL_EXPORT const char* GetExecName(const char* argument);
TOVREL_EXPORT const char* GetWindowPosition(const char* argument);
TOVREL_EXPORT const char* SetConsolePosition(const char* argument);
TOVREL_EXPORT const char* SetWindowPosition(const char* argument);
TOVREL_EXPORT const char* SetWindowSize(const char* argument);
