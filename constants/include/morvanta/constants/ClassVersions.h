#pragma once
// The class versions of every stored type. Each version is declared with its type; including
// this header registers all of them (and the preset lists') in the process-wide table, in any
// file that writes or reads versioned documents without including the types one by one.
#include <morvanta/State.h>
#include <morvanta/repositories/ProfileLists.h>
#include <morvanta/states/Geometry.h>
