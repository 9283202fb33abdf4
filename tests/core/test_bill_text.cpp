// The bill's text, character for character: the store's header, the customer, the number and
// date, one line per cart line and the amount, from plain values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bill_content.h"
#include "pos/bill_text.h"

namespace {

using ims::BillContent;
using ims::BillItem;

const std::string R = "======================================";  // the rule, 38 signs

// The bill around its header lines and item lines, as every bill is laid out.
std::string bill(const std::string& name, const std::string& address, const std::string& customer,
                 const std::string& contact, const std::string& number_and_date,
                 const std::string& items, const std::string& amount) {
    return "\n" + name + "\n" + address + "\n" + R + "\nCustomer Name: " + customer +
           "\nPh No. : " + contact + "\nBill No. " + number_and_date + "\n" + R +
           "\nProduct Name\t\tQty\tPrice\n" + R + "\n        " + items + "\n" + R +
           "\nBill Amount\t\t\tRm." + amount + "\n" + R + "\n";
}

using ims::test::content;

struct Case {
    const char* what;
    BillContent given;
    std::string expected;
};

}  // namespace

TEST(BillText, ComposesEveryPartExactly) {
    const std::string big = "123456789012345678901234567890";  // beyond 64 bits
    std::vector<Case> cases;

    cases.push_back({"one line", content({{"Green Tea", "2", "5.0"}}, "5.0"),
                     "\nBrelvane Mart\n12 Market Street\n" + R +
                         "\nCustomer Name: Ada\nPh No. : 0123\nBill No. 5172733\t\tDate: "
                         "05/03/2024\n" +
                         R + "\nProduct Name\t\tQty\tPrice\n" + R +
                         "\n        \nGreen Tea\t\t2\tRm.5.0\n" + R +
                         "\nBill Amount\t\t\tRm.5.0\n" + R + "\n"});

    cases.push_back(
        {"lines in cart order, quantities as typed",
         content({{"Milk", "007", "7.0"}, {"Bread", "1", "2.5"}}, "9.5"),
         bill("Brelvane Mart", "12 Market Street", "Ada", "0123", "5172733\t\tDate: 05/03/2024",
              "\nMilk\t\t007\tRm.7.0\nBread\t\t1\tRm.2.5", "9.5")});

    cases.push_back(
        {"a CR and a paragraph separator in names stay as they are",
         content({{"Te\ra", "1", "1.0"}, {"Mil\u2029k", "1", "1.0"}}, "2.0"),
         bill("Brelvane Mart", "12 Market Street", "Ada", "0123", "5172733\t\tDate: 05/03/2024",
              "\nTe\ra\t\t1\tRm.1.0\nMil\u2029k\t\t1\tRm.1.0", "2.0")});

    cases.push_back(
        {"figures beyond 64 bits",
         content({{"Sand", big, "1.2345678901234568e+29"}}, "1.2345678901234568e+29"),
         bill("Brelvane Mart", "12 Market Street", "Ada", "0123", "5172733\t\tDate: 05/03/2024",
              "\nSand\t\t" + big + "\tRm.1.2345678901234568e+29", "1.2345678901234568e+29")});

    {
        BillContent c = content({{"Tea\tBag", "1", "1.0"}}, "1.0");
        c.store_name = " \t Corner\tShop \r\n";
        c.customer = "A\tB ";
        c.contact = " 01\t23";
        cases.push_back({"tabs: around the store name they go, inside texts they stay", c,
                         bill("Corner\tShop", "12 Market Street", "A\tB ", " 01\t23",
                              "5172733\t\tDate: 05/03/2024", "\nTea\tBag\t\t1\tRm.1.0", "1.0")});
    }
    {
        BillContent c = content({{"Tea", "1", "1.0"}}, "1.0");
        c.address = "";
        cases.push_back({"a missing address line", c,
                         bill("Brelvane Mart", "", "Ada", "0123", "5172733\t\tDate: 05/03/2024",
                              "\nTea\t\t1\tRm.1.0", "1.0")});
        c.address = " \n\t\n";
        cases.push_back({"an address of blanks only", c,
                         bill("Brelvane Mart", "", "Ada", "0123", "5172733\t\tDate: 05/03/2024",
                              "\nTea\t\t1\tRm.1.0", "1.0")});
    }
    {
        BillContent c = content({{"Tea", "1", "1.0"}}, "1.0");
        c.address = "\n Line 1\n\nLine 2 \n\n";
        c.store_name = "";
        c.number = -42;
        c.date = "31/12/1999";
        cases.push_back({"inner line breaks of the address stay; any number, any date", c,
                         bill("", "Line 1\n\nLine 2", "Ada", "0123", "-42\t\tDate: 31/12/1999",
                              "\nTea\t\t1\tRm.1.0", "1.0")});
    }
    {
        BillContent c = content({{"", "", ""}}, "0");
        c.customer = "";
        c.contact = "";
        cases.push_back({"empty texts leave their places empty", c,
                         bill("Brelvane Mart", "12 Market Street", "", "",
                              "5172733\t\tDate: 05/03/2024", "\n\t\t\tRm.", "0")});
    }

    for (const Case& c : cases) {
        EXPECT_EQ(ims::compose_bill_text(c.given), c.expected) << c.what;
        // The same bill under the number given apart.
        BillContent renumbered = c.given;
        renumbered.number = 1000003;
        EXPECT_EQ(ims::compose_bill_text(c.given, 1000003), ims::compose_bill_text(renumbered))
            << c.what;
    }
}
