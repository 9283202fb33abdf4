// The bill panel, bill generation, saving and printing. (Being built.)
#include "pos/billing.h"

void BillClass::build_bill_panel() {}
void BillClass::build_bill_menu_buttons(ims::kit::Panel*) {}
void BillClass::generate_bill() {}
void BillClass::bill_top() {}
void BillClass::bill_middle() {}
void BillClass::bill_bottom() {}
void BillClass::print_bill() {}
