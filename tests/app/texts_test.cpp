// The title rule and the error box's full-stop rule, as tables.
#include <gtest/gtest.h>

#include <string>

#include "shell/texts.h"

namespace {

struct TitleCase {
  const char* fileName;
  const char* title;
};

TEST(TitleFromFileName, WesternNames) {
  const TitleCase cases[] = {
      {"X.EXE", "X"},
      {"AbC.Def.EXE", "Abc"},
      {"C:\\Tools\\my.tool.exe", "my"},
      {"C:\\TOOLS\\ABC.EXE", "Abc"},
      {"C:\\Program Files\\Vornak\\TELMORA.EXE", "Telmora"},
      {"\\\\server\\share\\dir.v2\\Run Helper.exe", "Run helper"},  // dots in folders don't count
      {"C:\\apps\\noext", "noext"},
      {"C:\\apps\\.hidden.exe", ""},   // nothing stands before the first dot
      {"C:\\apps\\", ""},
      {"", ""},
      {"C:\\apps\\a", "a"},            // a single character keeps its case
      {"C:\\apps\\\xC9TUDE.EXE", "\xC9tude"},  // Latin-1: lower-casing beyond ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::TitleFromFileName(c.fileName, 1252), c.title) << "file name: " << c.fileName;
  }
}

// Code page 950 (the version record's): "\xB3\x5C" is one character whose trail byte is '\\',
// and "\xA4\x41" one whose trail byte is 'A', so a byte-wise scan would cut or lower-case
// in the middle of characters.
TEST(TitleFromFileName, DoubleByteNamesStayWhole) {
  const TitleCase cases[] = {
      {"C:\\dir\\\xB3\x5C.EXE", "\xB3\x5C"},
      {"C:\\dir\\AB\xB3\x5C" "CD.exe", "Ab\xB3\x5C" "cd"},
      {"C:\\\xB3\x5C\\TOOL.EXE", "Tool"},
      {"C:\\dir\\\xB3\x5C" "ABC.exe", "\xB3\x5C" "abc"},
      {"C:\\dir\\\xA4\x41" "XY.exe", "\xA4\x41" "xy"},
      {"C:\\dir\\X\xA4\x41.exe", "X\xA4\x41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::TitleFromFileName(c.fileName, 950), c.title) << "file name: " << c.fileName;
  }
}

TEST(ErrorBoxText, FullStopOnlyAfterCharactersThatSortAfterTheDot) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Failed to get data for ''", "Failed to get data for ''"},
      {"Invalid data type for ''", "Invalid data type for ''"},
      {"Failed to set data for ''", "Failed to set data for ''"},
      {"Access is denied", "Access is denied."},
      {"Error 5", "Error 5."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(see log)", "(see log)"},
      {"a-", "a-"},            // '-' sorts before '.'
      {"ends in space ", "ends in space "},
      {"path C:/", "path C:/."},   // '/' sorts just after '.'
      {"question?", "question?."},
      {"\xE9", "\xE9."},       // high bytes sort after '.'
      {"\xB3\x5C", "\xB3\x5C."},  // a double-byte last character
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::ErrorBoxText(c.message), c.shown) << "message: " << c.message;
  }
}

}  // namespace
