#ifndef _ofxsLog_h_
#define _ofxsLog_h_

#include <atomic>
#include <string>

// The support layer's log: one process-wide text file named by OFX_PLUGIN_LOGFILE
// (default "/tmp/ofxTestLog.txt"), lines stamped with the local time.
namespace OFX {
namespace Log {

// When true, lines go to standard error instead of the file.
extern std::atomic<bool> use_console;

void setFileName(const std::string& value);
bool open(void);
void close(void);
void indent(void);
void outdent(void);
void doIndent(void);

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printl(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warning(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
void error(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Log
}  // namespace OFX

#endif
