/*
 * Checks that ObjectRef gives up its one GObject reference exactly once through moves, reset,
 * scope exit and release, by counting finalizations in integers.
 */
#include "base/ObjectRef.h"

#include <gtest/gtest.h>

#include <utility>

namespace nalvo {
namespace {

// A plain GObject that counts its finalization through a weak reference.
GObject* watched(int& finalized) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    // The callback writes to the caller's integer, so that integer must outlive the object.
    g_object_weak_ref(object, [](gpointer count, GObject*) { ++*static_cast<int*>(count); }, &finalized);
    return object;
}

TEST(ObjectRef, DropsItsReferenceOnceWhateverHappensToIt) {
    int first = 0, second = 0;
    {
        ObjectRef<GObject> a(watched(first));
        ObjectRef<GObject> b(std::move(a));
        EXPECT_FALSE(a);
        ObjectRef<GObject> c;
        c = std::move(b);
        EXPECT_EQ(first, 0);
        // The first object goes here, having survived two moves.
        c.reset(watched(second));
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
    }
    EXPECT_EQ(second, 1);

    int released = 0;
    // The temporary wrapper dies on this line, yet the reference now belongs to the test.
    GObject* object = ObjectRef<GObject>(watched(released)).release();
    EXPECT_EQ(released, 0);
    g_object_unref(object);
    EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace nalvo
