// The common precompiled headers plus GoogleTest, for the test programs.
#pragma once

#include "QuillonPch.h"

#include <gtest/gtest.h>
