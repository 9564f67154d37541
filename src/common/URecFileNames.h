#pragma once
// Names of recording files: the parts of a device file name ("<channel>_<start>_<last>.ext"),
// the device's segment names and FTP directory, and the local folder and file names under
// RecordsPath where downloaded segments are kept. Plain functions without state; they read
// only RecordsPath and, through UnixTimeToLocal, the time-zone bias.
//
// Encodings: numbers and file names come in as the in-memory GBK texts of a call record;
// local names and folders come out in the file system's encoding (UTF-8), ready to be
// joined with RecordsPath. Device names and directories are passed through as bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/UGlobals.h"

// Splits the stem of fileName (the text before its first '.') at '_'. True when it has
// exactly three parts (empty parts count); rec is filled only then.
//   Channel, StartTime: parts 1 and 2 as written; Month: "yyyymm" of the local time of
//   part 2 (0 when not an integer); Index: part 3 as a number (0 when not one).
bool ParseRecordFileName(std::string_view fileName, TRecFile& rec);

// "<calling>_<called>_<yyyymmddhhnnss>": the stem shared by the local files of one record.
// The calling number is kept as stored except that it can never lead out of the folder:
// '/' and '\' become '_', NUL bytes are dropped and leading dots of the result are dropped.
// The called number goes through PhoneToFileText; the time is the local time of startTime.
std::string RecordBaseName(std::string_view callingNumber, std::string_view calledNumber,
                           int64_t startTime);

// baseName + "_" + segment in at least four digits + extension ("x_0000.wav"). The
// extension is given as the record holds it (GBK, RecordFileExtension) and is turned into
// the file system's encoding here, the one place where that happens for local names.
std::string SegmentFileName(std::string_view baseName, int64_t segment, std::string_view extension);

// RecordsPath + address + "/" + Month + "/channel" + Channel + "/".
// Empty when the address or the channel could leave RecordsPath (empty address, '/', '\',
// NUL, "." or ".." as address); callers treat an empty folder as "no local copy".
std::string RecordingFolder(std::string_view hostAddress, const TRecFile& rec);

// RecordsPath + address + "/": the parent of a device's month folders. Empty for an
// address that RecordingFolder refuses.
std::string RecordsHostFolder(std::string_view hostAddress);

// The device's name of one segment: fileName itself when rec.Index < 1, else
// Channel + "_" + StartTime + "_" + segment in at least four digits + extension.
std::string RemoteSegmentName(std::string_view fileName, const TRecFile& rec, int64_t segment,
                              std::string_view extension);

// "/" + Month + "/channel" + Channel: the FTP directory holding the segments.
std::string RemoteRecordingDir(const TRecFile& rec);

// Number of the last segment: Index when 1 or more, else 0.
int32_t LastSegment(const TRecFile& rec);

// The most segments one recording may have. The count comes from the device's file name;
// a larger one is refused as bad data instead of queueing or listing millions of files.
inline constexpr int64_t MaxRecordingSegments = 9999;

// LastSegment + 1, counted in 64 bits.
int64_t SegmentCount(const TRecFile& rec);

// SegmentCount is at most MaxRecordingSegments.
bool SegmentCountAllowed(const TRecFile& rec);

// --- values of one call record ---

// Tail of fileName from its last '.' (dot included); empty when there is none, or when
// the tail holds '/', '\\' or NUL.
std::string RecordFileExtension(std::string_view fileName);

// I64_StartingTime read as text: a decimal 64-bit integer, 0 when empty or not one.
int64_t RecordStartTime(std::string_view text);

// The local path of a record's last segment (the file whose presence means "downloaded"):
// RecordingFolder(hostAddress, parsed fileName) + SegmentFileName(RecordBaseName(...),
// LastSegment, extension). Empty when the file name does not parse or the folder is unsafe.
std::string LastSegmentPath(std::string_view hostAddress, std::string_view fileName,
                            std::string_view callingNumber, std::string_view calledNumber,
                            int64_t startTime);
