// Storage of the process-wide volume record.
#include "core/vol_data.h"

namespace fatextents {

VOL_DATA VolData;

}  // namespace fatextents
