#pragma once
// What tells the two programs apart: their name, version, caption, library file and desktop
// entry, filled once by main from the build's definitions and handed to whatever needs them.

#include <QString>
#include <string>

namespace app {

struct ProgramIdentity {
    QString name;             ///< the program's file name: velmora, velmora-m314
    QString version;          ///< the project's version
    QString caption;          ///< the window caption
    std::string d2xxFile;     ///< the D2XX library file it loads, by bare file name
    std::string d2xxOrigin;   ///< where a user gets that file, told when it cannot be loaded
    QString desktopFileName;  ///< its desktop entry's name, without ".desktop"
};

}  // namespace app
