// Requests for asset thumbnails and descriptions from the online service's
// web scripts: at most one pending download of each kind, at least 3 seconds
// apart, never twice for one asset. The downloads are only started here;
// nothing reads the files back. The state is process-wide; the asset
// database resets both kinds when it clears its index. Without a download
// manager nothing is asked.
#pragma once

#include "base/kuid.h"

// Start-up state: nothing pending, nothing asked.
void InitAssetThumbnailFetch();
void InitAssetDescriptionFetch();
// False for a KUID with a negative user number; else true: a download was
// started, is pending, was started for this asset before, or will be.
bool FetchAssetThumbnail(const KUID& kuid);
void FetchAssetDescription(const KUID& kuid);
// Release the pending download and forget every asset asked for.
void ResetAssetThumbnailFetch();
void ResetAssetDescriptionFetch();
