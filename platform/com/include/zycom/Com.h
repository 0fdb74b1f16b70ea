#pragma once
// The whole COM layer.
#include <zycom/Bstr.h>
#include <zycom/ClassRegistry.h>
#include <zycom/Dispatch.h>
#include <zycom/Guid.h>
#include <zycom/HResult.h>
#include <zycom/SafeArray.h>
#include <zycom/Server.h>
#include <zycom/TypeInfo.h>
#include <zycom/Unknown.h>
#include <zycom/Variant.h>
