// Helpers for the window program's tests: answered message boxes and a
// temporary current directory (the settings file lives there).
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "message_box.h"

namespace vesko::test {

// One article as data-file bytes (code page 850, nine CR LF lines).
inline std::string Article(std::initializer_list<const char*> lines) {
  std::string bytes;
  for (const char* line : lines) bytes += std::string(line) + "\r\n";
  return bytes;
}

inline void WriteFile(const QString& path, const std::string& bytes) {
  std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Answers every message box with `answer` and keeps the requests.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(
      platform::MessageAnswer answer = platform::MessageAnswer::kOk)
      : answer_(answer) {
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      boxes.push_back(request);
      return answer_;
    });
  }
  ~MessageBoxRecorder() { platform::SetMessageBoxHandler({}); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<platform::MessageBoxRequest> boxes;

 private:
  platform::MessageAnswer answer_;
};

// Makes a fresh temporary directory the current one for its lifetime.
class TemporaryCurrentDir {
 public:
  TemporaryCurrentDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~TemporaryCurrentDir() { QDir::setCurrent(previous_); }
  TemporaryCurrentDir(const TemporaryCurrentDir&) = delete;
  TemporaryCurrentDir& operator=(const TemporaryCurrentDir&) = delete;

  QString FilePath(const QString& name) const { return dir_.filePath(name); }
  QString Path() const { return dir_.path(); }

 private:
  QString previous_;
  QTemporaryDir dir_;
};

}  // namespace vesko::test
