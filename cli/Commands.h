// The commands, and what they share: the data file loaded, standard output written.
#pragma once

#include <string>
#include <string_view>

#include "cli/CommandLine.h"

namespace cli {

int RunExport(const CommandLine& line);
int RunImport(const CommandLine& line);
int RunReport(const CommandLine& line);
int RunHistory(const CommandLine& line);
// undo, redo and restore N.
int RunTakeBack(const CommandLine& line);

// Loads theStudents from its data file; no data file is an empty table. False (the reason said
// on standard error) when the file exists but cannot be read.
bool LoadDataFile();
// The data file's path as it is opened, for messages and the report.
std::string DataFileName();
// Writes all of `bytes` to standard output; false (the reason said) when that failed.
bool WriteStandardOutput(std::string_view bytes);
// Says each failed save of this run on standard error; true when there was one.
bool SayFailedSaves();
// Says `message` on standard error, prefixed with the program's name.
void Complain(std::string_view message);

}  // namespace cli
