#pragma once
// The two download threads beside the device link: made once when the program
// is put together, stopped when the link shuts down.
class QObject;

// Creates the record-database synchronisation thread (asleep until the user
// starts it), RecFileQueue and the recording-file download thread (idle until
// resumed, owned by owner). Nothing for what exists already.
void CreateDownloadThreads(QObject* owner);
// Stops and waits for both threads (a running transfer is aborted), then frees
// them and the queue. Safe to call more than once.
void FreeDownloadThreads();
