// The pocket calculator of the billing window. (Being built.)
#include "pos/billing.h"

void BillClass::build_cal_frame(ims::kit::Panel*) {}
void BillClass::get_input(const std::string&) {}
void BillClass::clear_cal() {}
void BillClass::perform_cal() {}
