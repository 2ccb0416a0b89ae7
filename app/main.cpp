// Entry point: the application object with the show command "maximized".
#include "vorantix.h"

int main(int argc, char** argv) {
  TVorantixApplication app("VORANTIX", argc, argv);
  app.nCmdShow = SW_SHOWMAXIMIZED;
  return app.Run();
}
