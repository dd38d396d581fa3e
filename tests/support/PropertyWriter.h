#pragma once

#include "state/Property.h"

#include <type_traits>
#include <utility>

namespace nalvo::state {

// Seeds and edits state properties from tests, which set up situations no operation
// reaches directly. Views never include this: they call the state's operations.
struct PropertyWriter {
    template <class P>
    static bool set(P& property, std::type_identity_t<typename P::Value> value) {
        return property.set(std::move(value));
    }
    template <class P, class Edit>
    static void modify(P& property, Edit&& edit) {
        property.modify(std::forward<Edit>(edit));
    }
    template <class P>
    static void raise(P& property) {
        property.raise();
    }
    template <class P>
    static void setInitial(P& property, std::type_identity_t<typename P::Value> value) {
        property.setInitial(std::move(value));
    }
    template <class P, class Step>
    static void setStoreStep(P& property, Step&& step) {
        property.setStoreStep(std::forward<Step>(step));
    }
};

}  // namespace nalvo::state
