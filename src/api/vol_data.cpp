// Storage of the process-wide volume record.
#include "api/vol_data.h"

namespace fatextents {

VOL_DATA VolData;

}  // namespace fatextents
