/*
 * Changes to the shared front end state that touch more than one field or release the register.
 */
#include "front_end_state.h"

#include <cstring>

namespace vesko {

void CloseRegister(FrontEndState& state) {
  state.openRegister.reset();
}

void ApplyPreset(FrontEndState& state) {
  state.currentSearch = state.savedSettings.preset;
  state.windowRect = WindowRect{state.savedSettings.windowX, state.savedSettings.windowY,
                                state.savedSettings.windowWidth,
                                state.savedSettings.windowHeight};
}

bool SetRegisterPath(FrontEndState& state, const std::string& path) {
  state.registerPath = path;
  // The path in use is already replaced here, so a false return concerns only the settings record.
  if (path.size() >= static_cast<std::size_t>(kRegisterPathField)) return false;
  char* field = state.savedSettings.registerPath;
  // Clearing first leaves nothing of a longer previous path and supplies the closing zero.
  std::memset(field, 0, kRegisterPathField);
  std::memcpy(field, path.data(), path.size());
  return true;
}

}  // namespace vesko
