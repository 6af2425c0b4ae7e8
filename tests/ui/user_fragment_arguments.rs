// run
// edition: 2024
// Message arguments and the message itself from every fragment kind a
// macro can pass: literals (negative ones too), expressions, blocks, token
// trees between shorthands, a whole `error(...)` as `meta` naming a const
// parameter whose default is a negative literal fragment.
#![deny(warnings)]

use std::fmt::Debug;

macro_rules! items {
    ($name:ident, $path:path, $lt:lifetime, $lit:literal, $e:expr, $b:block, $m:meta, $v:vis, $op:tt, $neg:literal) => {
        #[derive(Debug, morvane::Error)]
        #[$m]
        $v struct $name<$lt, T: $path + $lt, const N: i32 = $neg> where T: Debug {
            $v first: &$lt T,
        }

        #[derive(Debug, morvane::Error)]
        $v enum Kinds {
            #[error("lit {} {}", $lit, $neg)]
            Literal,
            #[error("expr {} {x}", $e, x = .0)]
            Expression(i64),
            #[error("block {}", $b)]
            Block,
            #[error("tt {} {}", .0 $op 1, 2 $op 3)]
            Operator(u8),
        }
    };
}

items!(Every, std::fmt::Display, 'a, "lit", -1 - 2, { 1 + 1 }, error("every {first} {}", N), pub, +, -7);

fn main() {
    let every: Every<'_, u8> = Every { first: &3 };
    assert_eq!(every.to_string(), "every 3 -7");
    assert_eq!(Kinds::Literal.to_string(), "lit lit -7");
    assert_eq!(Kinds::Expression(4).to_string(), "expr -3 4");
    assert_eq!(Kinds::Block.to_string(), "block 2");
    assert_eq!(Kinds::Operator(4).to_string(), "tt 5 5");
}
