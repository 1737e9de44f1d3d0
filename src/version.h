// The one version of Tarvel: every version block (the product DLL, the
// simulated key's files, tarvel-host.exe) and the release packages'
// file names (scripts/release.sh reads the four numbers) take it from here.
#ifndef TARVEL_VERSION_H
#define TARVEL_VERSION_H

#define TARVEL_VERSION_MAJOR 1
#define TARVEL_VERSION_MINOR 0
#define TARVEL_VERSION_PATCH 0
#define TARVEL_VERSION_BUILD 1

#define TARVEL_VERSION TARVEL_VERSION_MAJOR,TARVEL_VERSION_MINOR,TARVEL_VERSION_PATCH,TARVEL_VERSION_BUILD
#define TARVEL_VERSION_QUOTE_(text) #text
#define TARVEL_VERSION_QUOTE(text) TARVEL_VERSION_QUOTE_(text)
#define TARVEL_VERSION_TEXT \
  TARVEL_VERSION_QUOTE(TARVEL_VERSION_MAJOR.TARVEL_VERSION_MINOR.TARVEL_VERSION_PATCH.TARVEL_VERSION_BUILD)

#endif
