// Where the tool gets its KVSubPic filter (or transform): the KVSubPic.ax beside the tool, without
// registration, or the registered one through COM.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <mftransform.h>

#include <string>

#include "apply_failure.h"

// The module next to the running program.
std::wstring FilterModuleBesideTool();

// registerFirst: register the module beside the tool, then create the filter through COM.
// Otherwise the module beside the tool if there is one, else COM. `source` tells which.
// The module stays loaded for the life of the process: objects made from it may outlive
// any point at which unloading it would be safe to decide.
bool CreateKVSubPicFilter(bool registerFirst, IBaseFilter** filter, std::wstring* source,
                          ApplyFailure* failure);
// The same for the module's Media Foundation transform (--engine mf).
bool CreateKVSubPicTransform(bool registerFirst, IMFTransform** transform, std::wstring* source,
                             ApplyFailure* failure);
