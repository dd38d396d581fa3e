#pragma once
#include "compose/ComposeDraft.h"  // the draft records live in compose/core; state keeps their names
namespace nalvo::state { using compose::ComposeDraft; using compose::ComposeDraftSnapshot; using compose::ComposeMode; using compose::QuotedMessage; }
