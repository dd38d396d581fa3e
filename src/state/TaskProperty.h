#pragma once

#include "base/TaskHandle.h"
#include "state/Property.h"

#include <optional>

namespace nalvo::state {

// A property holding a running task. Handles compare by task identity, so keeping
// the task already held announces nothing.
using TaskProperty = Property<std::optional<TaskHandle>>;

// Cancels the task the property holds (unless it is `next` itself), then keeps
// `next` there. Every task kept in a property is replaced through this.
inline void replaceTask(TaskProperty& property, std::optional<TaskHandle> next) {
    if (const auto& current = property.get(); current && current != next) current->cancel();
    property.set(std::move(next));
}

}  // namespace nalvo::state
