#pragma once
// File-system routines of the downloads: folder creation with parents and
// deletion of the files matching a name or mask. Stateless; any thread.
// Paths use '/' and the file system's own encoding (UTF-8).
#include <string>

// True when something exists at path (false for an empty path).
bool FileExists(const std::string& path);

// Copies the file source to target, replacing a file of that name. The copy is
// written beside target under a temporary name and renamed over it when complete,
// so a failed copy leaves an existing target as it was. False on any failure.
bool CopyFileReplacing(const std::string& source, const std::string& target);

// Creates the folder with every missing parent. A trailing '/' is ignored; a
// folder that cannot be created is simply missing afterwards.
void ForceDirs(const std::string& path);

// Deletes the files matching mask (the wildcards '*' and '?' only, in the last
// path component). Entries whose name begins with '.' and folders are skipped.
// False when nothing matched or a deletion failed (the search stops there);
// true otherwise, also when every match was skipped.
bool DeleteMatchingFiles(const std::string& mask);

// True when text matches the mask ('*' any run, '?' one byte; nothing else special).
bool MatchesMask(const std::string& text, const std::string& mask);
