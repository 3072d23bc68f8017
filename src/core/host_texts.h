// The texts a host sees: the trace events' texts, which hosts match and log,
// and the device path of the raw volume. They are kept exactly as hosts have
// always seen them, spelling and blanks included ("file enry", "access vio",
// the blank after "IsFATDirty"): a text mended here breaks every host that
// looks for it. New texts are added here, never changed once shipped.
#pragma once

namespace fatextents::HostText {

// The raw volume of a drive letter: the letter goes in place of the blank.
inline constexpr char kDevicePathTemplate[] = "\\\\.\\ :";
// Counted in characters after the escapes are resolved: two backslashes, a dot and a backslash are
// 0 to 3, the blank is 4 and the colon 5, so drive C gives \\.\C:.
inline constexpr unsigned kDevicePathLetterIndex = 4;

inline constexpr char kGetFATFileExtentsInvalidParameterPathNULL[] =
    "GetFATFileExtents - Invalid Parameter: path == NULL";
inline constexpr char kGetFATFileExtentsInvalidParameterListNULL[] =
    "GetFATFileExtents - Invalid Parameter: list == NULL";
inline constexpr char kGetFATFileExtentsInvalidParameterFirstClusterNULL[] =
    "GetFATFileExtents - Invalid Parameter: firstCluster == NULL";
inline constexpr char kGetFATFileExtentsPathNotOnTheOpenVolumeSDrive[] =
    "GetFATFileExtents - path not on the open volume's drive";
inline constexpr char kGetFATFileExtentsGetShortPathNameFailedOtherThanAccessVio[] =
    "GetFATFileExtents - GetShortPathName failed - other than access vio";
inline constexpr char kGetFATFileExtentsPagefileNotUsingStandardName[] =
    "GetFATFileExtents - pagefile not using standard name";
inline constexpr char kGetFATFileExtentsPagefileSysNotInRootDir[] =
    "GetFATFileExtents - pagefile.sys not in root dir";
inline constexpr char kGetFATFileExtentsGetShortPathNameShortPathLongerThan260Characters[] =
    "GetFATFileExtents - GetShortPathName - short path longer than 260 characters";
inline constexpr char kGetFATPageFileExtentsReadInvalidFATFailed[] =
    "GetFATPageFileExtents - ReadInvalidFAT failed";
inline constexpr char kGetFATFileExtentsGetFirstCluster[] = "GetFATFileExtents - GetFirstCluster";
inline constexpr char kGetFATFileExtentsBuildFileList[] = "GetFATFileExtents - BuildFileList";
// InitializeGlobalFAT sends this text with the system's last error, so a log search for the
// function's own name does not find it.
inline constexpr char kInitGlobalsVirtualAlloc[] = "InitGlobals - VirtualAlloc";
inline constexpr char kInitializeGetFATFileCreateFile[] = "InitializeGetFATFile - CreateFile";
// InitializeGetFATFileExtents sends this text and the next as status lines with code 0, unlike its
// CreateFile text, an error report that carries the system error.
inline constexpr char kInitializeGetFATFileInitializeVolData[] =
    "InitializeGetFATFile - InitializeVolData";
inline constexpr char kInitializeGetFATFileInitializeGlobalFAT[] =
    "InitializeGetFATFile - InitializeGlobalFAT";
// The bare name also begins the longer FindEntryInCluster texts, so a host has to compare whole
// strings to tell them apart.
inline constexpr char kFindEntryInCluster[] = "FindEntryInCluster";
inline constexpr char kFindEntryInClusterInvalidParameterPClusterNULL[] =
    "FindEntryInCluster - Invalid Parameter: pCluster == NULL";
// The one text here with a %s, as DebugTrace::Formatted needs: it passes a single string and cuts
// the result at 511 characters. A second conversion would read an argument that is not there.
inline constexpr char kFileEntrySFoundInCluster[] = "File Entry %s found in cluster";
inline constexpr char kFindEntryInClusterTwoEntriesOfOneName[] =
    "FindEntryInCluster - two entries of one name";
inline constexpr char kBuildFileListClusterChainLoop[] = "BuildFileList - cluster chain loop";
inline constexpr char kBuildFileListOperatorNew[] = "BuildFileList - operator new";
// Data clusters are numbered from 2, and VolData.ClusterLimit is one past the highest: with a
// limit of 100, clusters 2 to 99 hold data, while 0, 1 and 100 do not.
inline constexpr char kGetFirstClusterFirstClusterIsNoDataCluster[] =
    "GetFirstCluster - first cluster is no data cluster";
inline constexpr char kGetFirstCluster[] = "GetFirstCluster()";
inline constexpr char kUpdateDirsVirtualAlloc[] = "UpdateDirs - VirtualAlloc";
inline constexpr char kGetFirstClusterPathLongerThan263Characters[] =
    "GetFirstCluster - path longer than 263 characters";
inline constexpr char kGetFirstClusterFileEnryNotFoundInDir[] =
    "GetFirstCluster - file enry not found in dir";
inline constexpr char kGetFirstClusterReadSectorsError[] = "GetFirstCluster - ReadSectors Error";
// The blank at the end belongs to the text; a comparison with the trimmed string fails.
inline constexpr char kGetFirstClusterFindEntryInCluster[] =
    "GetFirstCluster - FindEntryInCluster ";
inline constexpr char kGetFirstClusterReadCluster[] = "GetFirstCluster - ReadCluster";
inline constexpr char kGetFirstClusterDirectoryClusterChainLoop[] =
    "GetFirstCluster - directory cluster chain loop";
inline constexpr char kReadBPB[] = "ReadBPB";
inline constexpr char kReadBPBReadSectors[] = "ReadBPB - ReadSectors";
// The largest size listed equals kBootSectorBytes, so one sector of any listed size fits
// VolData.BootSector.
inline constexpr char kReadBPBBPBBytsPerSecIsNot51210242048Or4096[] =
    "ReadBPB - BPB_BytsPerSec is not 512, 1024, 2048 or 4096";
inline constexpr char kReadBPBBPBSecPerClusIs0[] = "ReadBPB - BPB_SecPerClus is 0";
inline constexpr char kReadBPBTheFATsAndTheRootDirectoryFillTheVolume[] =
    "ReadBPB - the FATs and the root directory fill the volume";
// A FAT16 entry has 16 bits, and some of its values mark bad clusters and chain ends, so fewer
// than 65536 clusters can be numbered.
inline constexpr char kReadBPBTooManyClustersForFat16[] =
    "ReadBPB - a FAT12/16 BPB with more clusters than FAT16 can number";
// FAT12 packs two entries into three bytes, while InitializeGlobalFAT counts entries of 4 or 2
// bytes. The text has no function name in front, unlike its neighbours.
inline constexpr char kErrorTheFileSystemIsFAT12[] = "Error - The file system is FAT12";
// InitializeGlobalFAT computes the copy's size in 32 bits: 8388608 sectors of 512 bytes make
// exactly 2^32 bytes, which would wrap to 0, and a slightly larger FAT would wrap to a block far
// too small.
inline constexpr char kReadBPBBPBFATSz32MakesAFATOf4GiBOrMore[] =
    "ReadBPB - BPB_FATSz32 makes a FAT of 4 GiB or more";
inline constexpr char kInitializeVolData[] = "InitializeVolData";
inline constexpr char kInitializeVolDataReadBPB[] = "InitializeVolData - ReadBPB";
inline constexpr char kGetLockFlagState[] = "GetLockFlagState";
inline constexpr char kIsFATDirty[] = "IsFATDirty ";
inline constexpr char kIsFATDirtyGetLockFlagState[] = "IsFATDirty - GetLockFlagState";
inline constexpr char kReadInvalidFAT[] = "ReadInvalidFAT";
// Spelled IsFatDirty here but IsFATDirty in the two texts above, so a case-sensitive search for
// one misses the other.
inline constexpr char kIsFatDirtyFalse[] = "IsFatDirty = False";
inline constexpr char kIsFatDirtyTrue[] = "IsFatDirty = True";
inline constexpr char kReadFATReadLogicalSectors[] = "ReadFAT - ReadLogicalSectors";
inline constexpr char kReadFatIntoBuffer[] = "Read Fat into Buffer";
inline constexpr char kReadSectors[] = "ReadSectors";
inline constexpr char kReadSectorsReadFile[] = "ReadSectors - ReadFile";
// Starts with the whole ReadFile text above, as the short-read text does, so a prefix match
// catches all three.
inline constexpr char kReadSectorsReadFileErrorPastEOF[] =
    "ReadSectors - ReadFile : Error - past EOF";
inline constexpr char kReadSectorsReadFileErrorShortRead[] =
    "ReadSectors - ReadFile : Error - short read";

// The whole-volume exports and the binding of a partition.
inline constexpr char kGetFATVolumeFactsInvalidParameterFacts[] =
    "GetFATVolumeFacts - Invalid Parameter: facts";
inline constexpr char kGetFATVolumeFactsNoVolumeOpen[] = "GetFATVolumeFacts - no volume open";
inline constexpr char kGetFATVolumeFactsReadVolumeFacts[] = "GetFATVolumeFacts - ReadVolumeFacts";
inline constexpr char kGetFATVolumeFactsOutOfMemory[] = "GetFATVolumeFacts - out of memory";
inline constexpr char kEnumerateFATEntriesInvalidParameterCallbackNULL[] =
    "EnumerateFATEntries - Invalid Parameter: callback == NULL";
// EnumerateFATEntries also sends this when the handle is open but the FAT copy is missing;
// GetFATVolumeFacts looks at the handle alone.
inline constexpr char kEnumerateFATEntriesNoVolumeOpen[] = "EnumerateFATEntries - no volume open";
inline constexpr char kEnumerateFATEntriesAReadFailed[] = "EnumerateFATEntries - a read failed";
inline constexpr char kEnumerateFATEntriesOutOfMemory[] = "EnumerateFATEntries - out of memory";
inline constexpr char kBuildClusterStateListOutOfMemory[] = "BuildClusterStateList - out of memory";
// One text covers two causes, so the event alone does not tell a closed volume from a null list.
inline constexpr char kGetFATFreeRunsNoVolumeOpenOrListNULL[] =
    "GetFATFreeRuns - no volume open or list == NULL";
inline constexpr char kGetFATBadRunsNoVolumeOpenOrListNULL[] =
    "GetFATBadRuns - no volume open or list == NULL";
inline constexpr char kBuildClusterStateListOperatorNew[] = "BuildClusterStateList - operator new";
inline constexpr char kBuildClusterStateListReadInvalidFATFailed[] =
    "BuildClusterStateList - ReadInvalidFAT failed";
inline constexpr char kBindDriveLetterPartitionOutOfMemory[] =
    "BindDriveLetterPartition - out of memory";

}  // namespace fatextents::HostText
