#pragma once

#define TOVREL_EXPORT extern "C" __attribute__((visibility("default")))

// Every export but Delete takes one text and answers a new text that the caller gives back to
// Delete.
TOVREL_EXPORT void Delete(char* text);
TOVREL_EXPORT char* GetConsolePosition(const char* argument);
TOVREL_EXPORT char* GetDesktopSize(const char* argument);
TOVREL_EXPORT char* GetDllVersion(const char* argument);
TOVREL_EXPORT char* GetExecFullpath(const char* argument);
TOVREL_EXPORT char* GetExecName(const char* argument);
TOVREL_EXPORT char* GetWindowPosition(const char* argument);
TOVREL_EXPORT char* SetConsolePosition(const char* argument);
TOVREL_EXPORT char* SetWindowPosition(const char* argument);
TOVREL_EXPORT char* SetWindowSize(const char* argument);
