#pragma once
// Everything of the foundation library.
#include "morvanta/Base64.h"
#include "morvanta/Blowfish.h"
#include "morvanta/Error.h"
#include "morvanta/Expected.h"
#include "morvanta/Log.h"
#include "morvanta/StringHash.h"
#include "morvanta/Utils.h"
