// The recording of the plug-in's answers (recorded-answers.txt), which the
// page API's test plays back as its plug-in object, against the loaded
// plug-in on the simulated key: every recorded answer is what the plug-in
// really gives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

struct Recorded {
  int line = 0;
  std::string method;
  std::vector<std::string> arguments;  // "i:N" or "s:TEXT"
  std::string answer;                  // "t:TEXT", "n:N" or "!"
};

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The file's \uXXXX escapes as UTF-8, as the browser passes and gets texts.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
      AppendUtf8(out, static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::vector<Recorded> ReadRecording() {
  std::ifstream in(TARVEL_FIXTURE_DIR "../npapi-host/recorded-answers.txt");
  std::vector<Recorded> recorded;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 3) {
      ADD_FAILURE() << "recorded-answers.txt line " << number << ": three fields wanted";
      continue;
    }
    Recorded entry;
    entry.line = number;
    entry.method = fields[0];
    if (!fields[1].empty()) entry.arguments = Split(fields[1], '|');
    entry.answer = fields[2];
    recorded.push_back(entry);
  }
  return recorded;
}

// A failed call ("!") is told by the outcome alone: the browser raises it and drops any result.
Returned Expected(const std::string& answer) {
  if (answer.rfind("n:", 0) == 0) return IntegerResult(std::stoi(answer.substr(2)));
  return TextResult(Unescape(answer.substr(2)));
}

class RecordedAnswersTest : public PluginHostTest {};

}  // namespace

TEST_F(RecordedAnswersTest, EveryRecordedAnswerIsThePluginsOwn) {
  Sim({"key", "insert", "Reader 0", "--serial", "0A0B0C0D0E0F1011", "--label", "Alpha", "--pcode", "12345", "--total",
       "65536", "--user-pin", "tvJs2718281"});
  NPObject* object = page->Scriptable();
  ASSERT_NE(object, nullptr);
  std::vector<Recorded> recorded = ReadRecording();
  ASSERT_FALSE(recorded.empty()) << "no recording read";
  for (const Recorded& entry : recorded) {
    Args args;
    for (const std::string& argument : entry.arguments) {
      if (argument.rfind("i:", 0) == 0)
        args.Int(std::stoi(argument.substr(2)));
      else
        args.Str(Unescape(argument.substr(2)));
    }
    Returned returned = browser.Invoke(object, entry.method, args);
    if (entry.answer == "!")
      EXPECT_FALSE(returned.ok) << "recorded-answers.txt line " << entry.line << ": " << entry.method;
    else
      EXPECT_EQ(returned, Expected(entry.answer)) << "recorded-answers.txt line " << entry.line << ": " << entry.method;
  }
}
