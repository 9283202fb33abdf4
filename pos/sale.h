#pragma once
// Selling a cart: what each line writes to its product's stock. The stock of a whole bill is
// written by write_stock (data/till.h).

#include "data/till.h"
#include "pos/cart.h"

namespace ims {

// Throws std::runtime_error when the line's stock or quantity is not an integer text.
StockWrite stock_write(const CartLine& line);

}  // namespace ims
