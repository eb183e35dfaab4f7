// Stands in for the handler of a file type or address scheme: writes every argument it
// was started with, one a line (UTF-8), to the file named by PARLUNE_OPEN_RECORD.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "platform/win32/wide.h"

int main() {
  wchar_t record[MAX_PATH];
  if (::GetEnvironmentVariableW(L"PARLUNE_OPEN_RECORD", record, MAX_PATH) == 0) return 2;
  const std::filesystem::path partial = std::wstring(record) + L".part";
  {
    std::ofstream out(partial, std::ios::binary);
    const auto arguments = parlune::platform::process_arguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) out << arguments[i] << '\n';
  }
  // Appears whole or not at all.
  return ::MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
