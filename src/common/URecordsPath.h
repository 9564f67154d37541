#pragma once
// RecordsPath is written on the user-interface thread (start-up, settings page)
// and read by the recording-file download thread as well. Writers change it
// through SetRecordsPath; readers off the user-interface thread take a copy
// with RecordsPathCopy. Both hold the one lock below.
#include <string>

void SetRecordsPath(const std::string& path);
std::string RecordsPathCopy();
