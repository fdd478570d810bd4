/* The host's interface as every unit of ours includes it.
 *
 * GCC's <immintrin.h> must come before the host headers: their SIMD layer aliases intrinsic
 * names and breaks it when included first. */
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <obs.h>
#include <obs-module.h>
#include <obs-frontend-api.h>
#include <util/bmem.h>
#include <util/base.h>
#include <util/text-lookup.h>
#include <callback/calldata.h>
#include <callback/signal.h>

#include "obs-compat.h"

#ifdef __cplusplus
#include <obs.hpp>
#endif
