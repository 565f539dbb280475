// vesko-demo-cfg: writes a settings file "TALVIK.CFG" into the current
// directory that points at a register, for trying the program out.
//   vesko-demo-cfg REGISTER.FRM
#include <cstdio>
#include <string>

#include "front_end_state.h"
#include "settings_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Aufruf: vesko-demo-cfg REGISTER.FRM\n", stderr);
    return 2;
  }
  vesko::FrontEndState state;
  if (!vesko::SetRegisterPath(state, argv[1])) {
    std::fprintf(stderr, "Der Pfad ist länger als %d Zeichen.\n", vesko::kRegisterPathField - 1);
    return 1;
  }
  state.savedSettings.windowX = 20;
  state.savedSettings.windowY = 40;
  state.savedSettings.windowWidth = 800;
  state.savedSettings.windowHeight = 560;
  if (vesko::WriteSettingsFile(vesko::kSettingsFileName, state.savedSettings, state.fontRecord) !=
      vesko::kOk) {
    std::fprintf(stderr, "%s kann nicht geschrieben werden.\n", vesko::kSettingsFileName);
    return 1;
  }
  return 0;
}
