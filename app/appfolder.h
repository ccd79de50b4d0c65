#pragma once
// Where the program keeps "Data", "Logs", "Firmwares" and looks for "ESP8266",
// fixed when it is built: an installed program keeps them in the user's data
// folder ($XDG_DATA_HOME/zelvora, by default ~/.local/share/zelvora), whatever
// folder it is started from; a build from the source tree in its run/ folder.
#include <QString>

QString AppDataFolder();
