// Compiled against vendrel_pictures: what lies below the pictures is in reach.
#include "palette/colourtarget.h"
#include "pictures/picture.h"
#include "support/beep.h"

void layersDownward() { vendrel::beep(vendrel::kRefusedTone); }
