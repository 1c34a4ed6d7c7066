#include "lb_desk.h"
