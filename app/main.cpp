// Entry point: the application object with the show command "maximized".
#include <cstdio>
#include <string_view>

#include "acquire/dicom_dictionary.h"
#include "vorantix.h"

int main(int argc, char** argv) {
  // The program's version, as Print Case prints it; no window opens.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("Vorantix %s\n", VX_VERSION);
    return 0;
  }
  // Before Qt starts any thread.
  vx::acquire::LoadDicomDictionary();
  TVorantixApplication app("VORANTIX", argc, argv);
  app.nCmdShow = SW_SHOWMAXIMIZED;
  return app.Run();
}
