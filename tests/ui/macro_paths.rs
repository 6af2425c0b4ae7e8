// run
// edition: 2018
// Paths from a macro's `$p:path` reach the derive wrapped in invisible
// groups, as bounds on parameters and in where clauses, after `+` and `?`,
// in trait objects and as the trait of a qualified path. Each item expands
// and works.
#![deny(warnings)]

use std::fmt::Display;

pub trait Unit {
    type Output: Display;
}

impl Unit for u8 {
    type Output = &'static str;
}

macro_rules! items {
    ($display:path, $sized:path, $unit:path, $object:path) => {
        #[derive(Debug, morvane::Error)]
        #[error("param {0}")]
        pub struct Param<T: $display + std::fmt::Debug>(pub T);

        #[derive(Debug, morvane::Error)]
        #[error("where {0}")]
        pub struct Where<T>(pub T)
        where
            T: std::fmt::Debug + $display;

        #[derive(Debug, morvane::Error)]
        #[error("unsized {0}")]
        pub struct Unsized<T: ?$sized + $display + std::fmt::Debug>(pub Box<T>);

        #[derive(Debug, morvane::Error)]
        #[error("object")]
        pub struct Object(pub Box<dyn $object + Send>);

        impl std::fmt::Debug for dyn Unit<Output = &'static str> + Send {
            fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
                f.write_str("dyn Unit")
            }
        }

        #[derive(Debug, morvane::Error)]
        #[error("qualified {0}")]
        pub struct Qualified(pub <u8 as $unit>::Output);
    };
}

items!(Display, Sized, Unit, Unit<Output = &'static str>);

fn main() {
    assert_eq!(Param(1).to_string(), "param 1");
    assert_eq!(Where(2).to_string(), "where 2");
    assert_eq!(Unsized::<str>(Box::from("s")).to_string(), "unsized s");
    assert_eq!(Object(Box::new(7u8)).to_string(), "object");
    assert_eq!(Qualified("u").to_string(), "qualified u");
}
