#pragma once

// The task runtime: coroutines that resume on the scheduler, background work on a worker
// pool, timers, shared results and task groups.

#include "base/Background.h"
#include "base/CancelledError.h"
#include "base/Clock.h"
#include "base/GLibScheduler.h"
#include "base/ManualScheduler.h"
#include "base/Scheduler.h"
#include "base/SharedTask.h"
#include "base/Sleep.h"
#include "base/Task.h"
#include "base/TaskGroup.h"
#include "base/TaskHandle.h"
