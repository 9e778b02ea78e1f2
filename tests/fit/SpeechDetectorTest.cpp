#include "fit/SpeechDetector.h"
