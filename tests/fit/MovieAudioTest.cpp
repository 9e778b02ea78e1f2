#include "fit/MovieAudio.h"
