// The texts of the scripts that download and replace the program, and their quoting.

#include <string>

#include "services/update.h"

namespace parlune {

std::string quote_for_powershell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && text[i + 2] >= '\x98' &&
        text[i + 2] <= '\x9B') {
      const std::string_view quote = text.substr(i, 3);
      out.append(quote).append(quote);
      i += 2;
      continue;
    }
    out.push_back(text[i]);
    if (text[i] == '\'') out.push_back('\'');
  }
  return out;
}

std::string fallback_download_script(std::string_view address_text, std::string_view path_text) {
  return "[Net.ServicePointManager]::SecurityProtocol=[Net.SecurityProtocolType]::Tls12;(New-Object "
         "Net.WebClient).DownloadFile('" +
         quote_for_powershell(address_text) + "','" + quote_for_powershell(path_text) + "')";
}

std::string update_restart_script(std::string_view exe_text, std::string_view update_text) {
  return "Start-Sleep -Seconds 3;$d='" + quote_for_powershell(exe_text) +
         "';$b=$d+'.bak';Remove-Item $b -Force -ErrorAction SilentlyContinue;$ok=$false;for($i=0;$i -lt "
         "15;$i++){try{Rename-Item $d $b -Force -ErrorAction Stop;$ok=$true;break}catch{Start-Sleep -Seconds "
         "1}};if($ok){Copy-Item '" +
         quote_for_powershell(update_text) + "' $d -Force;Start-Process $d -ArgumentList '--updated'}";
}

std::string quote_for_sh(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";  // close, an escaped quote, reopen
    else out.push_back(c);
  }
  return out + "'";
}

// Waits 3 seconds, then for the old process to end (at most 15 tries a second apart,
// as the Windows renames wait for it to let go of its file); keeps the old program as
// "<exe>.bak", puts the update in its place and starts it with --updated. The update is
// copied beside the program first; the backup is a second link to the program, and the
// copy is renamed over the program in one step: whenever the script is stopped, the
// program's path holds a whole program, the old or the new. Only where links cannot be
// made is the program renamed aside, and put back when the new one cannot take its
// place. A zombie has no /proc/PID/exe: it counts as ended. A copy left by a stopped
// script is removed first (cp onto it would keep its mode); -T keeps ln and mv from
// acting inside a folder that sits at the target's name. The update and its folder go
// once copied.
std::string restart_sh_script(std::string_view exe_text, std::string_view update_text, long old_pid) {
  return "sleep 3\n"
         "d=" +
         quote_for_sh(exe_text) +
         "\n"
         "u=" +
         quote_for_sh(update_text) +
         "\n"
         "p=" +
         std::to_string(old_pid) +
         "\n"
         "b=\"$d.bak\"\n"
         "n=\"$d.new\"\n"
         "rm -f -- \"$b\" \"$n\" 2>/dev/null\n"
         "cp -f -- \"$u\" \"$n\"\n"
         "c=$?\n"
         "rm -f -- \"$u\"\n"
         "rmdir -- \"${u%/*}\" 2>/dev/null\n"
         "[ \"$c\" = 0 ] || { rm -f -- \"$n\"; exit 1; }\n"
         "ok=0\n"
         "i=0\n"
         "while [ \"$i\" -lt 15 ]; do\n"
         "  if [ ! -e \"/proc/$p/exe\" ]; then\n"
         "    if ln -f -T -- \"$d\" \"$b\" 2>/dev/null; then ok=1; break; fi\n"
         "    if mv -f -T -- \"$d\" \"$b\" 2>/dev/null; then ok=2; break; fi\n"
         "  fi\n"
         "  sleep 1\n"
         "  i=$((i + 1))\n"
         "done\n"
         "if [ \"$ok\" != 0 ] && mv -f -T -- \"$n\" \"$d\"; then exec \"$d\" --updated; fi\n"
         "rm -f -- \"$n\"\n"
         "[ \"$ok\" = 2 ] && mv -f -T -- \"$b\" \"$d\"\n";
}

}  // namespace parlune
