#pragma once
// The per-user folders the program uses, where the system keeps them for
// the user (platform/<system>/user_folders.cpp says where).
#include <string>

namespace kvdl::platform {

// The program's temporary folder, created private to the user and never
// shared with other users; ends with a separator. Empty when it cannot be
// made safe (not a folder of ours).
std::wstring TempFolder();

// The user's desktop folder. No trailing separator.
std::wstring DesktopFolder();

// Where installed program files live for the user. No trailing separator.
std::wstring DataFolder();

// Creates the folder and its missing parents (new ones private to the user).
bool MakeFolders(const std::wstring& path);

// The user's home folder. No trailing separator.
std::wstring HomeFolder();

// True when the folder exists and this user may create files in it.
bool CanWriteFolder(const std::wstring& path);

// True when the folder exists, belongs to this user and neither its group
// nor others may write in it: nobody else can put or swap a file there.
bool IsOwnUnsharedFolder(const std::wstring& path);

}  // namespace kvdl::platform
