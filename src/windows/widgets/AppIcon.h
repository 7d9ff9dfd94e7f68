#pragma once
#include <QIcon>

// The program's icon, drawn to match src/resources/quelvo.svg (the desktop
// entry's icon) so that no image plugin is needed at run time.
QIcon QuelvoIcon();
